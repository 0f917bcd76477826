// The assistant's place in the frame: Ctrl+L opens and closes the chat
// drawer while a screen offers a conversation, and the drawer that an area
// gives (`assistant` in its manifest) is loaded as soon as one does.
import { lazy, Suspense, useEffect, useMemo, useState } from 'react';
import { getAssistantState, isAssistantShortcut, toggleAssistant, useAssistantState } from '../shared/assistant';
import { useAreas } from './areaIndex';

export function AssistantHost() {
  const areas = useAreas();
  const loader = areas.areas.find((a) => a.assistant)?.assistant;
  const s = useAssistantState();
  const [wanted, setWanted] = useState(false);
  const Drawer = useMemo(() => (loader ? lazy(loader) : null), [loader]);

  useEffect(() => {
    if (s.adapters.length > 0 || s.open) setWanted(true);
  }, [s.adapters.length, s.open]);

  useEffect(() => {
    const on = (e: KeyboardEvent) => {
      if (e.repeat || !isAssistantShortcut(e) || getAssistantState().adapters.length === 0) return;
      e.preventDefault();
      toggleAssistant();
    };
    window.addEventListener('keydown', on, true);
    return () => window.removeEventListener('keydown', on, true);
  }, []);

  if (!Drawer || !wanted) return null;
  return (
    <Suspense fallback={null}>
      <Drawer />
    </Suspense>
  );
}
