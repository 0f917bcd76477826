// The search-depth input of the family pages' message searches: its value
// lives in the address ("searchDepth") and in the stored search settings.
import { useTexts } from '../i18n';
import { sharedTexts } from './texts';
import { Input } from 'antd';
import { FieldRow } from './form';
import { useEffect, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { useUserSettings } from './settings';
import { useChangeAddress } from './addressNow';
import { acceptDepthInput, depthValue } from './searchDepth';

export const DEPTH_PARAM = 'searchDepth';

/** The depth the address names, else the stored one, else 5000. */
export function useSearchDepth(): number {
  const [params] = useSearchParams();
  const stored = useUserSettings().searchSettings.searchDepth;
  const fallback = typeof stored === 'number' ? stored : undefined;
  return depthValue(params.get(DEPTH_PARAM), fallback);
}

export function SearchDepthInput({ disabled }: { disabled?: boolean }) {
  const t = useTexts(sharedTexts);
  const changeAddress = useChangeAddress();
  const settings = useUserSettings();
  const depth = useSearchDepth();
  const [text, setText] = useState(String(depth));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => setText(String(depth)), [depth]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const change = (typed: string) => {
    const accepted = acceptDepthInput(typed);
    if (accepted === null) return;
    setText(accepted);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      const value = depthValue(accepted);
      changeAddress((next) => void next.set(DEPTH_PARAM, String(value)), { replace: true });
      settings.update({ searchSettings: { ...settings.searchSettings, searchDepth: value } });
    }, 500);
  };

  return (
    <FieldRow id="zevu-search-depth" label={t('broker.depth')} className="zevu-search-depth" style={{ marginBottom: 0 }}>
      <Input id="zevu-search-depth" style={{ width: 64 }} value={text} maxLength={4} inputMode="numeric" disabled={disabled} onChange={(e) => change(e.target.value)} />
    </FieldRow>
  );
}
