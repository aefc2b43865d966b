import { render } from 'preact';
import '../styles/theme.css';
import '../styles/app.css';
import { App } from './components/App';
import { followContrast, followLanguage, loadLanguage } from './language';
import { pageStore } from './store';

const root = document.getElementById('root');
followLanguage(document, pageStore);
followContrast(document, pageStore);
// The first paint waits for the stored language, so that no other one flashes by.
if (root) void loadLanguage(pageStore).then(() => render(<App />, root));
