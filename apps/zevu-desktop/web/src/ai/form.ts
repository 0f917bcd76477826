// The provider form's values and rules, apart from the dialog.
import { z } from '../shared/zod';
import { textOf } from '../i18n';
import { DEFAULT_BASE_URL, MIN_KEY_LENGTH, PROVIDER_TYPES, type ModelInfo, type Provider, type ProviderType } from './providers';
import { aiTexts } from './texts';

export interface ProviderFormValues {
  name: string;
  type: ProviderType | '';
  apiKey: string;
  baseUrl: string;
  model: string;
  maxTokens: number | null;
  temperature: number | null;
}

export const NEW_PROVIDER: ProviderFormValues = {
  name: '',
  type: 'openai',
  apiKey: '',
  baseUrl: DEFAULT_BASE_URL.openai,
  model: '',
  maxTokens: 4096,
  temperature: 0.7,
};

export function valuesOf(p: Provider): ProviderFormValues {
  return { name: p.name, type: p.type, apiKey: p.apiKey, baseUrl: p.baseUrl, model: p.defaultModel || p.model, maxTokens: p.maxTokens, temperature: p.temperature };
}

/** The rules, with the texts of the current language. */
export function providerSchema() {
  const t = textOf(aiTexts);
  return z
    .object({
      name: z.string().trim().min(1, t('form.v.name')),
      type: z.enum(PROVIDER_TYPES, { error: t('form.v.type') }),
      apiKey: z.string().min(1, t('form.v.apiKey')).min(MIN_KEY_LENGTH, t('form.v.apiKeyShort')),
      baseUrl: z.string(),
      model: z.string().min(1, t('form.v.model')),
      maxTokens: z
        .number({ error: t('form.v.maxTokens') })
        .int(t('form.v.maxTokens'))
        .min(1, t('form.v.min1'))
        .max(128000, t('form.v.max128000')),
      temperature: z.number({ error: t('form.v.temperature') }).min(0, t('form.v.min0')).max(2, t('form.v.max2')),
    })
    .superRefine((v, ctx) => {
      if (v.type === 'custom' && !v.baseUrl.trim()) ctx.addIssue({ code: 'custom', path: ['baseUrl'], message: t('form.v.baseUrl') });
    });
}

/** The values once the rules hold (a provider type chosen, the numbers set). */
export type ValidProvider = z.output<ReturnType<typeof providerSchema>>;

/** The first problem of each field, by field name; empty when the values may be saved. */
export function formProblems(v: ProviderFormValues): Partial<Record<keyof ProviderFormValues, string>> {
  const r = providerSchema().safeParse(v);
  if (r.success) return {};
  const out: Partial<Record<keyof ProviderFormValues, string>> = {};
  for (const issue of r.error.issues) {
    const k = issue.path[0] as keyof ProviderFormValues;
    if (k && !out[k]) out[k] = issue.message;
  }
  return out;
}

/** What the connection test needs before it runs: name, key and, for "custom", the address. */
export function testProblems(v: ProviderFormValues): string[] {
  const t = textOf(aiTexts);
  const out: string[] = [];
  if (!v.name.trim()) out.push(t('form.v.name'));
  if (!v.apiKey) out.push(t('form.v.apiKey'));
  if (v.type === 'custom' && !v.baseUrl.trim()) out.push(t('form.v.baseUrl'));
  return out;
}

/** The provider the form saves. */
export function providerOf(v: ProviderFormValues, models: ModelInfo[], base: Provider | undefined, id: string, now: number): Provider {
  const type = v.type as ProviderType;
  return {
    id: base?.id ?? id,
    name: v.name.trim(),
    type,
    apiKey: v.apiKey,
    baseUrl: v.baseUrl.trim() || DEFAULT_BASE_URL[type],
    model: v.model,
    defaultModel: v.model,
    maxTokens: v.maxTokens ?? 4096,
    temperature: v.temperature ?? 0.7,
    isActive: base?.isActive ?? false,
    createdAt: base?.createdAt ?? now,
    availableModels: models,
    connectionStatus: 'connected',
  };
}
