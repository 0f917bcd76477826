// The editor each scenario tab embeds, loaded when the first tab opens.
import { lazy } from 'react';

export const ScenarioEditor = lazy(() => import('../editor/ScenarioEditor'));
