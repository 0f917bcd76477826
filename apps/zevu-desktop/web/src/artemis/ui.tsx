// Small pieces the Artemis pages share.
import './artemis.css';

export { NameValueTable, Pager, ReadState, Review, SearchBox, YesNo, shown, useListParams } from '../shared/listParts';
