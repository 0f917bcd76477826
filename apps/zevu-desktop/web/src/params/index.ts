// What other areas use of the parameters area (see ../editor/README.md).
export { ParamsDrawer, type ParamsDrawerProps } from './ParamsDrawer';
export { GlobalParamsDrawer } from './GlobalParamsDrawer';
export { ValueDrawer, type ValueDrawerProps } from './ValueDrawer';
export { paramLists, useParamList, createParamLists, type ListName, type ParamList, type ParamListsStore } from './lists';
export { trackedFields, parseTracked, insertParameter, renameTracked, renameInText, renamesByRow, fieldTexts, getPath, setPath, type Cursor, type Protocol } from './tracker';
export { paramsForStore, paramsForForm, valueForStore, valueForForm, boundForStore, boundForForm } from './dates';
export { PARAM_TYPES, GLOBAL_PARAM_TYPES, emptyValue, valueProblems, duplicateKeys, listProblems, nextFreeKey, type Param, type AnyValue, type ParamType, type UserParameter } from './kinds';
export { paramTooltip } from './tooltip';
export { useGlobalParams, useSaveGlobalParams } from './api';
export { paramsKeys } from './keys';
export { paramsTexts } from './texts';
