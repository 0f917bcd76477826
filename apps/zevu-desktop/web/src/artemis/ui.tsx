// Small pieces the Artemis pages share.
import './artemis.css';

export { NameValueTable, Pager, ReadState, Review, SearchBox, YesNo, shown, useChained, useListParams } from '../shared/listParts';
