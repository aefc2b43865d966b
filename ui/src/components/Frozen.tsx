import { Component, type ComponentChildren } from 'preact';

interface FrozenProps {
  /** Drawn again only when this changes (compared by identity). */
  of: unknown;
  children: () => ComponentChildren;
}

// A part drawn from one value and left alone while that value stays: a select with an option
// per category is not compared again on every key press of the form around it.
export class Frozen extends Component<FrozenProps> {
  override shouldComponentUpdate({ of }: FrozenProps): boolean {
    return of !== this.props.of;
  }

  override render() {
    return this.props.children();
  }
}
