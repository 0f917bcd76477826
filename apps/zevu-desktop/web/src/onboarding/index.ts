// The onboarding tours and the release notes (see the web README): the
// frame hosts `GuideProvider` around its layout; any screen may call
// `useGuide()` and mark its elements with "data-guide-id".
export { GuideProvider } from './GuideProvider';
export { useGuide, type Guide } from './context';
