import { configure } from '@testing-library/preact';

// The first screens load the unlocked layout as a part of its own; under a full test run beside
// the other suites that takes longer than the library's 1 s default.
configure({ asyncUtilTimeout: 5000 });
