export { ConfigPage as default } from './OverviewPage';
