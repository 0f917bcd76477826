// "Изменить профиль": the profile's fields in two columns, filled from the
// profile each time the dialog opens; the phone number through its mask.
import { zodResolver } from '@hookform/resolvers/zod';
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { Button, Form, Input, Modal, Select, theme } from 'antd';
import { useState } from 'react';
import { Controller, useForm } from 'react-hook-form';
import { IMaskInput } from 'react-imask';
import { updateProfileByUserId } from '../api/gen/operations';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { z } from '../shared/zod';
import { useTexts } from '../i18n';
import { keys } from '../live/queryKeys';
import { useSubmit } from '../shared/dialogs';
import { useFocusReturn } from '../shared/focus';
import { FieldRow } from '../shared/form';
import { profileKeys } from './keys';
import { emailValid, PHONE_MASK, phoneValid, profileBody, profileForm, SKILLS, type Profile, type ProfileForm } from './rules';
import { profileTexts } from './texts';

const schema = z.object({
  name: z.string(),
  surname: z.string(),
  personalMail: z.string().refine(emailValid, 'email'),
  corpMail: z.string().refine(emailValid, 'email'),
  telegram: z.string(),
  number: z.string().refine(phoneValid, 'phone'),
  address: z.string(),
  role: z.string(),
  description: z.string(),
  skills: z.array(z.string()),
});

/**
 * The phone field: only digits in the places of "0(000)000-00-00". The kit's
 * input keeps its own value, which would undo the mask's, so this is a plain
 * input drawn with the kit's input classes.
 */
function PhoneInput({ id, value, onChange, onBlur, placeholder }: { id: string; value: string; onChange: (v: string) => void; onBlur: () => void; placeholder: string }) {
  const { hashId } = theme.useToken();
  return (
    <IMaskInput
      id={id}
      mask={PHONE_MASK}
      value={value}
      onAccept={(v: string) => onChange(v)}
      onBlur={onBlur}
      placeholder={placeholder}
      inputMode="tel"
      autoComplete="off"
      className={`ant-input ant-input-outlined ${hashId} zevu-profile-phone`}
    />
  );
}

export default function EditProfile({ userId, profile, onClose, returnFocus }: { userId: number; profile: Profile | undefined; onClose: () => void; returnFocus?: HTMLElement | null }) {
  const t = useTexts(profileTexts);
  const qc = useQueryClient();
  const fail = useFailure();
  const [open, setOpen] = useState(true);
  const { busy: saving, run } = useSubmit(fail);
  const form = useForm<ProfileForm>({ resolver: zodResolver(schema), mode: 'onChange', defaultValues: profileForm(profile) });
  const { isDirty, isValid, errors } = form.formState;
  useFocusReturn(open, returnFocus);
  const close = () => {
    if (saving) return;
    setOpen(false);
  };
  const submit = form.handleSubmit(async (values) => {
    await run(async () => {
      await updateProfileByUserId({ id: userId, profileDto: profileBody(values, profile) });
      showSuccess(t('edit.saved'));
      await Promise.all([readAnew(qc, profileKeys.all()), readAnew(qc, keys.profile)]);
      setOpen(false);
    });
  });
  const problem = (name: keyof ProfileForm) => {
    const m = errors[name]?.message;
    return m === 'email' ? t('edit.emailInvalid') : m === 'phone' ? t('edit.phoneInvalid') : undefined;
  };
  const text = (name: Exclude<keyof ProfileForm, "skills" | "number">, label: string, area = false) => (
    <FieldRow id={`profile-${name}`} label={label} help={problem(name)}>
      <Controller
        name={name}
        control={form.control}
        render={({ field }) =>
          area ? (
            <Input.TextArea id={`profile-${name}`} {...field} value={String(field.value ?? '')} rows={3} placeholder={t('edit.placeholder')} />
          ) : (
            <Input id={`profile-${name}`} {...field} value={String(field.value ?? '')} placeholder={t('edit.placeholder')} autoComplete="off" />
          )
        }
      />
    </FieldRow>
  );
  return (
    <Modal
      open={open}
      afterClose={onClose}
      title={t('edit.title')}
      width={760}
      onCancel={close}
      maskClosable={!saving}
      className="zevu-profile-edit-dialog"
      footer={[
        <Button key="cancel" onClick={close} disabled={saving}>
          {t('edit.cancel')}
        </Button>,
        <Button key="save" type="primary" loading={saving} disabled={!isDirty || !isValid || saving} onClick={() => void submit()}>
          {t('edit.save')}
        </Button>,
      ]}
    >
      <Form layout="vertical" component="div" className="zevu-profile-form">
        <div className="zevu-profile-form-column">
          {text('name', t('edit.name'))}
          {text('surname', t('edit.surname'))}
          {text('personalMail', t('page.email'))}
          {text('corpMail', t('page.corpEmail'))}
          {text('telegram', t('page.telegram'))}
        </div>
        <div className="zevu-profile-form-column">
          <FieldRow id="profile-number" label={t('page.phone')} help={problem('number')}>
            <Controller
              name="number"
              control={form.control}
              render={({ field }) => <PhoneInput id="profile-number" value={field.value} onChange={field.onChange} onBlur={field.onBlur} placeholder={t('edit.placeholder')} />}
            />
          </FieldRow>
          {text('address', t('page.address'))}
          {text('role', t('page.role'))}
          {text('description', t('page.description'), true)}
          <FieldRow id="profile-skills" label={t('page.skills')}>
            <Controller
              name="skills"
              control={form.control}
              render={({ field }) => (
                <Select
                  id="profile-skills"
                  mode="tags"
                  value={field.value}
                  onChange={field.onChange}
                  placeholder={t('edit.skillsPlaceholder')}
                  options={SKILLS.map((s) => ({ value: s, label: s }))}
                />
              )}
            />
          </FieldRow>
        </div>
      </Form>
    </Modal>
  );
}
