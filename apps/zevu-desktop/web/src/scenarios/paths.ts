// What other areas may use of the scenario section: its addresses and the prefix of its query keys.
import { scenariosKeys } from './keys';

const root = '/ui/scenarios';
const list = `${root}/list`;

export const scenariosPaths = {
  root,
  list,
  monitoring: `${root}/monitoring`,
  connections: `${root}/connections`,
  /** a scenario's own page, its run history and its versions */
  scenario: (id: number | string) => `${list}/${id}`,
  history: (id: number | string) => `${list}/${id}/history`,
  versions: (id: number | string) => `${list}/${id}/versions`,
};

export const scenariosKeyPrefix = scenariosKeys.all;
