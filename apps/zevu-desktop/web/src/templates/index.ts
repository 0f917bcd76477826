// What the broker pages, the dashboard and the scenario forms use of the
// templates and the send form (see README.md).
export { SendDrawer, defaultForm, type SendDrawerProps } from './SendDrawer';
export { TemplatesTab, type TemplatesTabProps } from './TemplatesTab';
export { NameDialog } from './NameDialog';
export { CopyDialog } from './CopyDialog';
export { defineVariant, type SendTarget, type Variant, type VariantId, type MessageForm } from './variants';
export { useVariant, useVariants } from './registry';
export { templateParams, fromLegacyParam } from './legacy';
export { useTemplateCalls, useTemplateHeaders, useRefreshTemplates } from './api';
export { MAX_ITERATIONS } from './repeat';
export { sendMessageChatAdapter, sendMessageSessionKey, type AssistantContext } from './assistant';
export { templatesKeys } from './keys';
export { templatesTexts } from './texts';
// The template form without its page (the scenario's send step edits a template in a drawer).
export { MessageFields } from './MessageFields';
export { useMessageForm } from './useMessageForm';
export { useFormData, useTemplate, type TemplateRecord, type TemplateHeader } from './api';
export { formFromTemplate, templateFromForm } from './variants';
export { saveProblems } from './TemplateEditor';
