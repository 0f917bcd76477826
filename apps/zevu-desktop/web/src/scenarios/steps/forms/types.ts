// What every kind's form gets from its card.
import type { StepData } from '../../editor/model';

export interface StepFormProps {
  /** a prefix for the ids of the form's fields, unique on the page */
  uid: string;
  record: StepData;
  /** changes fields of the step (one change, one undo step) */
  set: (patch: Record<string, unknown>) => void;
  /** the whole card is read-only (a version shown, say) */
  readOnly: boolean;
  /** the form reports whether its broker is unavailable (the card then warns) */
  setUnavailable: (unavailable: boolean) => void;
}
