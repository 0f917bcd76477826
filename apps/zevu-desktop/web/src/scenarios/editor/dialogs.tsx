// The editor's questions: a save of a scenario that did not pass
// validation, the full version store, an export of an unvalidated scenario,
// and whether an export may carry the requests' secrets.
import { Badge, Button, Collapse, Modal, Typography } from 'antd';
import { useTexts } from '../../i18n';
import { defaultName } from './model';
import type { NodeProblems } from './save';
import { editorTexts } from './texts';

export type Question =
  | { kind: 'invalid'; problems: NodeProblems[] }
  | { kind: 'force' }
  | { kind: 'exportInvalid' }
  | { kind: 'exportSecrets' };

export interface QuestionProps {
  question: Question | null;
  /** the answer: true for "Подтвердить" / "Сохранить принудительно" / with secrets */
  onAnswer: (yes: boolean) => void;
}

function ValidationErrorModal({ problems, onAnswer }: { problems: NodeProblems[]; onAnswer: (yes: boolean) => void }) {
  const t = useTexts(editorTexts);
  return (
    <Modal
      open
      title={t('validationTitle')}
      width={500}
      rootClassName="zevu-validation-modal"
      onCancel={() => onAnswer(false)}
      maskClosable={false}
      footer={[
        <Button key="cancel" onClick={() => onAnswer(false)}>{t('cancel')}</Button>,
        <Button key="ok" type="primary" onClick={() => onAnswer(true)}>{t('confirm')}</Button>,
      ]}
    >
      <p className="zevu-pre-line">{t('validationText')}</p>
      <Collapse
        size="small"
        items={problems.map((p) => ({
          key: p.id,
          label: (
            <span className="zevu-validation-entry">
              <span>{p.name}</span>
              <Typography.Text type="secondary">{defaultName(p.type)}</Typography.Text>
              <Badge count={p.errors.length} className="zevu-validation-count" />
            </span>
          ),
          children: (
            <ul className="zevu-validation-errors">
              {p.errors.map((e, i) => (
                <li key={i}>{e}</li>
              ))}
            </ul>
          ),
        }))}
      />
    </Modal>
  );
}

function MaxVersionsModal({ onAnswer }: { onAnswer: (yes: boolean) => void }) {
  const t = useTexts(editorTexts);
  return (
    <Modal
      open
      title={t('maxVersionsTitle')}
      width={600}
      rootClassName="zevu-max-versions-modal"
      onCancel={() => onAnswer(false)}
      maskClosable={false}
      footer={[
        <Button key="close" onClick={() => onAnswer(false)}>{t('close')}</Button>,
        <Button key="force" type="primary" danger onClick={() => onAnswer(true)}>{t('forceSave')}</Button>,
      ]}
    >
      <p>{t('maxVersionsText')}</p>
      <p>
        {t('maxVersionsPlease')}
        <mark className="zevu-highlight">{t('maxVersionsIncrease')}</mark>
        {t('maxVersionsElse')}
      </p>
    </Modal>
  );
}

function ExportWithErrorModal({ onAnswer }: { onAnswer: (yes: boolean) => void }) {
  const t = useTexts(editorTexts);
  return (
    <Modal
      open
      title={t('exportTitle')}
      width={500}
      rootClassName="zevu-export-invalid-modal"
      onCancel={() => onAnswer(false)}
      maskClosable={false}
      footer={[
        <Button key="cancel" onClick={() => onAnswer(false)}>{t('cancel')}</Button>,
        <Button key="ok" type="primary" onClick={() => onAnswer(true)}>{t('confirm')}</Button>,
      ]}
    >
      <p className="zevu-pre-line">{t('exportText')}</p>
    </Modal>
  );
}

function ExportSecretsModal({ onAnswer }: { onAnswer: (yes: boolean) => void }) {
  const t = useTexts(editorTexts);
  return (
    <Modal
      open
      title={t('exportSecretsTitle')}
      width={500}
      rootClassName="zevu-export-secrets-modal"
      onCancel={() => onAnswer(false)}
      maskClosable={false}
      footer={[
        <Button key="with" danger onClick={() => onAnswer(true)}>{t('exportWithSecrets')}</Button>,
        <Button key="without" type="primary" onClick={() => onAnswer(false)}>{t('exportWithoutSecrets')}</Button>,
      ]}
    >
      <p>{t('exportSecretsText')}</p>
    </Modal>
  );
}

export function QuestionDialog({ question, onAnswer }: QuestionProps) {
  switch (question?.kind) {
    case 'invalid': return <ValidationErrorModal problems={question.problems} onAnswer={onAnswer} />;
    case 'force': return <MaxVersionsModal onAnswer={onAnswer} />;
    case 'exportInvalid': return <ExportWithErrorModal onAnswer={onAnswer} />;
    case 'exportSecrets': return <ExportSecretsModal onAnswer={onAnswer} />;
    default: return null;
  }
}
