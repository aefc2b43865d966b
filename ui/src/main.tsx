import { render } from 'preact';
import '../styles/theme.css';
import '../styles/app.css';
import { App } from './components/App';

const root = document.getElementById('root');
if (root) render(<App />, root);
