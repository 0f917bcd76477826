// What other areas may use of the databases area: the prefix of its query keys
// (its page is the scenario section's "Подключения").
import { databasesKeys } from './keys';

export const databasesKeyPrefix = databasesKeys.all;
