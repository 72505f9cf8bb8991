import { render } from 'preact';

import './frame/theme.css';
import './frame/frame.css';
import * as data from './data/store';
import { App } from './frame/App';

render(<App data={data} />, document.getElementById('app')!);
