// The workspace's dialogs: add and edit a scenario (with the forced save
// after a full version store), the import drawer, add and edit a group, the
// forced group delete, the schedules, and the close question of a tab with
// unsaved changes. One is open at a time; it takes the focus and gives it
// back to what opened it.
import { InfoCircleOutlined } from '@ant-design/icons';
import { Button, Checkbox, Drawer, Form, Input, Modal, Select, Spin, Tooltip, type UploadFile } from 'antd';
import { useQuery } from '@tanstack/react-query';
import { lazy, Suspense, useState } from 'react';
import { getAllUsers, shareScenario } from '../../api/gen/operations';
import { showSuccess, showToast } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { dialogStore, FileDrop, NameModal, UsersSelect, useSubmit } from '../../shared/dialogs';
import { focusBack } from '../../shared/focus';
import { scenariosKeys } from '../keys';
import { FieldRow } from '../../shared/form';
import { failureOf, useGroups, useScenarioCalls, type ScenarioFields } from './api';
import { changed, hasProblems, NAME_MAX, scenarioProblems, TIMEOUT_MAX, type FieldProblem } from './forms';
import { checkImportFile, type ImportFile } from './importFile';
import { listState, openScenario, tabs } from './state';
import { listTexts } from './texts';
import { ALL, type Group, type Scenario } from './tree';

const Schedules = lazy(() => import('./schedules'));

export type DialogSpec =
  | { kind: 'addScenario'; groupId?: number }
  | { kind: 'editScenario'; scenario: Scenario }
  | { kind: 'import' }
  | { kind: 'addGroup' }
  | { kind: 'editGroup'; group: Group }
  | { kind: 'forceDeleteGroup'; id: number; name: string }
  | { kind: 'schedules'; scenario: Scenario }
  | { kind: 'closeTab'; tabId: string }
  | { kind: 'share'; scenario: Scenario };

const store = dialogStore<DialogSpec>(() => document.querySelector<HTMLElement>('.zevu-scn-tree [role="treeitem"]'));
export const dialogs = store.dialogs;

export function DialogHost() {
  const s = store.useOpenDialog()?.spec;
  if (!s) return null;
  switch (s.kind) {
    case 'addScenario':
      return <ScenarioDialog key="add" groupId={s.groupId ?? listState.get().selectedGroupId} />;
    case 'editScenario':
      return <ScenarioDialog key={`edit-${s.scenario.id}`} scenario={s.scenario} groupId={s.scenario.groupId ?? ALL} />;
    case 'import':
      return <ImportDrawer />;
    case 'addGroup':
    case 'editGroup':
      return <GroupDialog group={s.kind === 'editGroup' ? s.group : undefined} />;
    case 'forceDeleteGroup':
      return <ForceDeleteGroupDialog id={s.id} name={s.name} />;
    case 'schedules':
      return (
        <Suspense fallback={<Spin className="zevu-scn-dialog-loading" />}>
          <Schedules scenario={s.scenario} onClose={() => dialogs.close()} />
        </Suspense>
      );
    case 'closeTab':
      return <CloseTabDialog tabId={s.tabId} />;
    case 'share':
      return <ShareDrawer scenario={s.scenario} />;
  }
}

// ---- add and edit a scenario ----------------------------------------------------------

function ScenarioDialog({ scenario, groupId }: { scenario?: Scenario; groupId: number }) {
  const t = useTexts(listTexts);
  const calls = useScenarioCalls();
  const fail = useFailure();
  const groups = useGroups();
  const adding = !scenario;
  const initial: ScenarioFields = {
    name: scenario?.name ?? '',
    groupId,
    timeout: scenario?.timeout ?? '',
    maxVersions: scenario ? (scenario.maxVersions !== undefined ? String(scenario.maxVersions) : '') : '10',
  };
  const [f, setF] = useState<ScenarioFields>(initial);
  const [touched, setTouched] = useState<Partial<Record<keyof ScenarioFields, boolean>>>({});
  const { busy, run } = useSubmit(fail);
  const [askForce, setAskForce] = useState(false);
  const saveButton = () => document.querySelector<HTMLElement>('.zevu-scn-scenario-dialog .ant-btn-primary');
  const closeAsk = () => {
    setAskForce(false);
    requestAnimationFrame(() => focusBack(saveButton()));
  };
  const problems = scenarioProblems(f, adding);
  const ok = !hasProblems(problems) && changed(f, initial) && !busy;
  const problemText = (p: FieldProblem | undefined, max: number) =>
    p === 'required' ? t('form.required') : p === 'maxLength' ? t('form.maxLength', { length: max }) : p === 'range' ? t('form.maxVersionsHint') : undefined;
  const put = <K extends keyof ScenarioFields>(k: K, v: ScenarioFields[K]) => setF((x) => ({ ...x, [k]: v }));

  const submit = async (force = false) => {
    if (hasProblems(problems)) return;
    await run(async () => {
      try {
        if (scenario?.id !== undefined) {
          await calls.update(scenario.id, f, force);
        } else {
          const made = await calls.add(f);
          openScenario(made, true);
        }
        dialogs.close();
      } catch (e) {
        // A refused edit (400) of a stored scenario may be the full version store: asked once more.
        const failure = await failureOf(e);
        if (scenario && !force && failure?.status === 400) setAskForce(true);
        else throw e;
      }
    });
  };

  const groupOptions = [{ value: ALL, label: t('sidebar.all') }, ...(groups.data ?? []).filter((g) => g.id !== undefined).map((g) => ({ value: g.id ?? ALL, label: g.name ?? '' }))];
  return (
    <>
      <Modal
        open
        title={adding ? t('form.addTitle') : t('form.editTitle')}
        width={adding ? undefined : 500}
        className="zevu-scn-dialog zevu-scn-scenario-dialog"
        onCancel={() => dialogs.close()}
        okText={adding ? t('form.add') : t('form.save')}
        cancelText={t('form.cancel')}
        okButtonProps={{ disabled: !ok, loading: busy }}
        onOk={() => void submit()}
        destroyOnHidden
      >
        <Form layout="vertical" onFinish={() => ok && void submit()}>
          <FieldRow id="scn-form-name" label={t('form.name')} required help={touched.name ? problemText(problems.name, NAME_MAX) : undefined}>
            <Input id="scn-form-name" autoFocus value={f.name} onChange={(e) => put('name', e.target.value)} onBlur={() => setTouched((x) => ({ ...x, name: true }))} onPressEnter={() => ok && void submit()} />
          </FieldRow>
          <FieldRow id="scn-form-group" label={t('form.group')} required>
            <Select id="scn-form-group" value={f.groupId} options={groupOptions} onChange={(v: number) => put('groupId', v)} popupClassName="zevu-scn-group-options" />
          </FieldRow>
          <FieldRow id="scn-form-timeout" label={t('form.timeout')} help={problemText(problems.timeout, TIMEOUT_MAX)}>
            <Input id="scn-form-timeout" placeholder={t('form.timeoutPlaceholder')} maxLength={TIMEOUT_MAX + 1} value={f.timeout} onChange={(e) => put('timeout', e.target.value)} />
          </FieldRow>
          <FieldRow
            id="scn-form-max-versions"
            label={
              <span>
                {t('form.maxVersions')}{' '}
                <Tooltip title={t('form.maxVersionsHint')}>
                  <InfoCircleOutlined aria-label={t('form.maxVersionsHint')} role="img" />
                </Tooltip>
              </span>
            }
            help={touched.maxVersions ? problemText(problems.maxVersions, 2) : undefined}
          >
            <Input
              id="scn-form-max-versions"
              inputMode="numeric"
              placeholder="10"
              maxLength={2}
              value={f.maxVersions}
              onChange={(e) => put('maxVersions', e.target.value.replace(/\D/g, ''))}
              onBlur={() => setTouched((x) => ({ ...x, maxVersions: true }))}
            />
          </FieldRow>
        </Form>
      </Modal>
      {askForce ? (
        <MaxVersionsDialog
          onClose={closeAsk}
          onForce={async () => {
            closeAsk();
            await submit(true);
          }}
        />
      ) : null}
    </>
  );
}

/** "Предупреждение": the version store is full; the forced save drops the oldest version. */
export function MaxVersionsDialog({ onClose, onForce }: { onClose: () => void; onForce: () => Promise<void> }) {
  const t = useTexts(listTexts);
  const [busy, setBusy] = useState(false);
  return (
    <Modal
      open
      width={600}
      title={t('maxVersions.title')}
      className="zevu-scn-dialog zevu-scn-max-versions"
      onCancel={onClose}
      footer={[
        <Button key="close" onClick={onClose}>
          {t('form.close')}
        </Button>,
        <Button
          key="force"
          type="primary"
          danger
          loading={busy}
          onClick={() => {
            setBusy(true);
            void onForce().finally(() => setBusy(false));
          }}
        >
          {t('maxVersions.force')}
        </Button>,
      ]}
    >
      <p>{t('maxVersions.reached')}</p>
      <p>
        {t('maxVersions.please')}
        <mark className="zevu-scn-mark">{t('maxVersions.increase')}</mark>
        {t('maxVersions.otherwise')}
      </p>
    </Modal>
  );
}

// ---- import ---------------------------------------------------------------------------

function ImportDrawer() {
  const t = useTexts(listTexts);
  const calls = useScenarioCalls();
  const fail = useFailure();
  const groups = useGroups();
  const [file, setFile] = useState<{ name: string; content: ImportFile } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [name, setName] = useState('');
  const [timeout, setTimeoutText] = useState('');
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  const ok = !!file && name.trim() !== '' && !busy;

  const load = async (f: File) => {
    setFile(null);
    let text: string;
    try {
      text = await f.text();
    } catch {
      setProblem(t('import.readFailed'));
      return;
    }
    const checked = checkImportFile(text);
    if (!checked.ok) {
      if (checked.problem === 'badJson') setProblem(t('import.badJson'));
      else {
        setProblem(null);
        showToast({ kind: 'error', description: t('import.badContent') });
      }
      return;
    }
    setProblem(null);
    setFile({ name: f.name, content: checked.file });
    if (!name.trim()) setName(checked.file.scenario.name ?? '');
    if (!timeout.trim()) setTimeoutText(checked.file.scenario.timeout ?? '');
  };

  const submit = async () => {
    setTouched(true);
    if (!file || !name.trim()) return;
    await run(async () => {
      const ids = (groups.data ?? []).map((g) => g.id).filter((id): id is number => id !== undefined);
      await calls.importFile(name, timeout, file.content, ids);
      dialogs.close();
    });
  };
  const list: UploadFile[] = file ? [{ uid: 'scenario-file', name: file.name, status: 'done' }] : [];
  return (
    <Drawer
      open
      width={480}
      title={t('import.title')}
      className="zevu-scn-import"
      onClose={() => dialogs.close()}
      footer={
        <div className="zevu-scn-drawer-footer">
          <Button onClick={() => dialogs.close()}>{t('form.cancel')}</Button>
          <Button type="primary" disabled={!ok} loading={busy} onClick={() => void submit()}>
            {t('form.confirm')}
          </Button>
        </div>
      }
    >
      <Form layout="vertical">
        <FieldRow id="scn-import-file" label={t('import.file')} help={problem ?? undefined}>
          <FileDrop
            id="scn-import-file"
            accept=".json,application/json"
            fileList={list}
            text={t('import.choose')}
            onRemove={() => setFile(null)}
            beforeUpload={(f) => {
              void load(f);
              return false;
            }}
            showUploadList={{ showRemoveIcon: true }}
          />
        </FieldRow>
        <FieldRow id="scn-import-name" label={t('form.name')} required help={touched && !name.trim() ? t('form.required') : undefined}>
          <Input id="scn-import-name" value={name} onChange={(e) => setName(e.target.value)} onBlur={() => setTouched(true)} />
        </FieldRow>
        <FieldRow id="scn-import-timeout" label={t('form.timeout')}>
          <Input id="scn-import-timeout" placeholder={t('form.timeoutPlaceholder')} value={timeout} onChange={(e) => setTimeoutText(e.target.value)} />
        </FieldRow>
      </Form>
    </Drawer>
  );
}

// ---- groups ---------------------------------------------------------------------------

function GroupDialog({ group }: { group?: Group }) {
  const t = useTexts(listTexts);
  const calls = useScenarioCalls();
  const fail = useFailure();
  const [name, setName] = useState(group?.name ?? '');
  const { busy, run } = useSubmit(fail);
  const ok = name.trim() !== '' && name.trim() !== (group?.name ?? '') && !busy;
  const submit = () =>
    run(async () => {
      if (group?.id !== undefined) await calls.renameGroup(group.id, name);
      else await calls.addGroup(name);
      dialogs.close();
    });
  return (
    <NameModal
      id="scn-group-name"
      width={group ? 500 : undefined}
      title={group ? t('group.editTitle') : t('group.addTitle')}
      className="zevu-scn-dialog zevu-scn-group-dialog"
      label={t('form.name')}
      okText={group ? t('menu.edit') : t('form.add')}
      cancelText={t('form.cancel')}
      value={name}
      onChange={setName}
      problem={!name.trim() ? t('form.required') : null}
      disabled={!ok}
      busy={busy}
      onSubmit={() => void submit()}
      onCancel={() => dialogs.close()}
    />
  );
}

function ForceDeleteGroupDialog({ id, name }: { id: number; name: string }) {
  const t = useTexts(listTexts);
  const calls = useScenarioCalls();
  const fail = useFailure();
  const [ticked, setTicked] = useState(false);
  const { busy, run } = useSubmit(fail);
  const submit = () =>
    run(async () => {
      await calls.deleteGroup(id, true);
      listState.select(ALL);
      dialogs.close();
    });
  return (
    <Modal
      open
      width={500}
      title={t('ask.title')}
      className="zevu-scn-dialog zevu-scn-force-delete"
      onCancel={() => dialogs.close()}
      okText={t('form.confirm')}
      cancelText={t('form.cancel')}
      okButtonProps={{ danger: true, disabled: !ticked, loading: busy }}
      onOk={() => void submit()}
    >
      <p>{t('ask.forceGroup', { groupName: name })}</p>
      <Checkbox checked={ticked} onChange={(e) => setTicked(e.target.checked)}>
        {t('ask.forceBox')}
      </Checkbox>
    </Modal>
  );
}

// ---- closing a tab with unsaved changes -------------------------------------------------

function CloseTabDialog({ tabId }: { tabId: string }) {
  const t = useTexts(listTexts);
  return (
    <Modal
      open
      width={480}
      title={t('tabs.closeTitle')}
      className="zevu-scn-dialog zevu-scn-close-tab"
      onCancel={() => dialogs.close()}
      okText={t('form.confirm')}
      cancelText={t('form.cancel')}
      onOk={() => {
        tabs.dispatch({ type: 'close', id: tabId });
        dialogs.close();
      }}
    >
      <p>{t('tabs.closeText')}</p>
    </Modal>
  );
}

// ---- sharing (outside the desktop shell) -------------------------------------------------

function ShareDrawer({ scenario }: { scenario: Scenario }) {
  const t = useTexts(listTexts);
  const fail = useFailure();
  const users = useQuery({ queryKey: [...scenariosKeys.all(), 'users'], queryFn: () => getAllUsers({}) });
  const [chosen, setChosen] = useState<number[]>([]);
  const [comment, setComment] = useState('');
  const { busy, run } = useSubmit(fail);
  const submit = async () => {
    const id = scenario.id;
    if (id === undefined) return;
    await run(async () => {
      const userDtos = (users.data ?? []).filter((u) => u.id !== undefined && chosen.includes(u.id)).map((u) => ({ id: u.id, login: u.login }));
      await shareScenario({ id, shareResources: true, shareWithUsersDto: { userDtos, ...(comment.trim() ? { comment: comment.trim() } : {}) } });
      showSuccess(t('done.shared'));
      dialogs.close();
    });
  };
  return (
    <Drawer
      open
      width={480}
      title={`${t('share.title')} ${scenario.name ?? ''}`}
      className="zevu-scn-share"
      onClose={() => dialogs.close()}
      footer={
        <div className="zevu-scn-drawer-footer">
          <Button onClick={() => dialogs.close()}>{t('form.cancel')}</Button>
          <Button type="primary" disabled={!chosen.length} loading={busy} onClick={() => void submit()}>
            {t('menu.share')}
          </Button>
        </div>
      }
    >
      <Form layout="vertical">
        <FieldRow id="scn-share-users" label={t('share.users')} required>
          <UsersSelect
            id="scn-share-users"
            loading={users.isPending}
            value={chosen}
            options={(users.data ?? []).filter((u) => u.id !== undefined).map((u) => ({ value: u.id ?? 0, label: u.login ?? '' }))}
            onChange={setChosen}
          />
        </FieldRow>
        <FieldRow id="scn-share-comment" label={t('share.comment')}>
          <Input.TextArea id="scn-share-comment" rows={3} value={comment} onChange={(e) => setComment(e.target.value)} />
        </FieldRow>
      </Form>
    </Drawer>
  );
}
