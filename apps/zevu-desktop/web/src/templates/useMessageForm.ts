// The state of a message form (the send drawer's or the template editor's):
// the fields, the rules shown at them, the cursor of the last editor used,
// and the parameter list kept in step with the placeholders typed.
import { useCallback, useMemo, useRef } from 'react';
import { useForm, useWatch, type FieldErrors, type Resolver } from 'react-hook-form';
import type { CursorReport } from '../editor';
import { useTexts } from '../i18n';
import { fieldTexts, insertParameter, paramLists, parseTracked, renameTracked, type ListName } from '../params';
import { intervalProblem, iterationProblem, MAX_ITERATIONS } from './repeat';
import { templatesTexts } from './texts';
import { emptyForm, trackedEditorFields, type EditorField, type FieldRule, type FormData, type MessageForm, type Variant } from './variants';


/** The rules a form breaks, by field (the repeat fields only when the form has them). */
export type { FieldRule };

export function fieldProblems(variant: Variant, f: MessageForm, data: FormData | undefined, repeat: boolean): Partial<Record<keyof MessageForm, FieldRule>> {
  const out: Partial<Record<keyof MessageForm, FieldRule>> = { ...variant.fieldRules?.(f, data) };
  if (repeat) {
    const it = iterationProblem(f.iteration);
    if (it) out.iteration = it === 'max' ? 'iterationMax' : 'iterationPositive';
    const iv = intervalProblem(f.interval ?? '');
    if (iv) out.interval = iv === 'calendar' ? 'intervalCalendar' : 'intervalFormat';
  }
  return out;
}

export interface MessageFormState {
  form: ReturnType<typeof useForm<MessageForm>>;
  values: MessageForm;
  valid: boolean;
  /** an editor's text changed: the field is set and the parameter list follows the placeholders */
  edit: (field: EditorField | 'routingKey', text: string) => void;
  /** the last editor the cursor was in */
  onCursor: (c: CursorReport) => void;
  /** "Вставить параметр в шаблон": a new parameter's placeholder at the remembered cursor */
  insertParam: () => void;
  /** renames saved in the parameter drawer, applied to the editors */
  rename: (renames: Map<string, string>) => void;
  /** the whole form replaced (a template chosen, defaults, an assistant's answer) */
  load: (f: MessageForm, asBaseline?: boolean) => void;
}

export function useMessageForm(variant: Variant, data: FormData | undefined, list: ListName, repeat: boolean): MessageFormState {
  const t = useTexts(templatesTexts);
  const dataRef = useRef(data);
  dataRef.current = data;
  const resolver = useCallback<Resolver<MessageForm>>(
    async (values) => {
      const problems = fieldProblems(variant, values, dataRef.current, repeat);
      const errors: FieldErrors<MessageForm> = {};
      for (const [k, rule] of Object.entries(problems)) {
        errors[k as keyof MessageForm] = { type: rule, message: t(`checks.${rule}`, { max: MAX_ITERATIONS }) };
      }
      return Object.keys(errors).length ? { values: {}, errors } : { values, errors: {} };
    },
    [variant, repeat, t],
  );
  const form = useForm<MessageForm>({ defaultValues: emptyForm(), mode: 'onChange', resolver });
  const watched = useWatch({ control: form.control });
  const values = useMemo<MessageForm>(() => ({ ...emptyForm(), ...watched }), [watched]);
  const cursor = useRef<CursorReport | null>(null);
  const fields = useMemo(() => trackedEditorFields(variant), [variant]);

  const track = useCallback(() => {
    const texts = fieldTexts(form.getValues(), fields);
    paramLists.set(list, parseTracked(texts, paramLists.get()[list].list));
  }, [form, list, fields]);

  const edit = useCallback(
    (field: EditorField | 'routingKey', text: string) => {
      if (form.getValues(field) === text) return;
      form.setValue(field, text, { shouldDirty: true, shouldValidate: true });
      track();
    },
    [form, track],
  );

  const onCursor = useCallback((c: CursorReport) => {
    cursor.current = c;
  }, []);

  const insertParam = useCallback(() => {
    const c = cursor.current;
    const field = (c?.fieldName && fields.includes(c.fieldName) ? c.fieldName : variant.editors[0]) as EditorField;
    const cur = paramLists.get()[list];
    const r = insertParameter(form.getValues(field), c?.fieldName === field ? c.anchor : undefined, cur.list, cur.index);
    form.setValue(field, r.text, { shouldDirty: true });
    paramLists.set(list, r.params);
  }, [form, list, variant, fields]);

  const rename = useCallback(
    (renames: Map<string, string>) => {
      if (renames.size === 0) return;
      const next = renameTracked(form.getValues(), fields, renames);
      for (const f of fields) {
        const k = f as EditorField;
        if (next[k] !== form.getValues(k)) form.setValue(k, next[k], { shouldDirty: true });
      }
    },
    [form, fields],
  );

  const load = useCallback(
    (f: MessageForm, asBaseline = true) => {
      if (asBaseline) form.reset(f);
      else for (const [k, v] of Object.entries(f)) form.setValue(k as keyof MessageForm, v, { shouldDirty: true });
      void form.trigger();
    },
    [form],
  );

  const valid = Object.keys(fieldProblems(variant, values, data, repeat)).length === 0;
  return { form, values, valid, edit, onCursor, insertParam, rename, load };
}
