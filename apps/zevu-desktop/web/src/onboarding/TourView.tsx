// One tour on the kit's Tour overlay. The hint is a dialog that takes the
// focus (its main button) at every step and gives it back when the tour
// closes; Escape closes it, the arrow keys go forward and back.
import { Tour, type TourProps } from 'antd';
import { useEffect, useId, useRef, useState } from 'react';
import { useTexts } from '../i18n';
import { focusBack } from '../shared/focus';
import { onboardingTexts } from './texts';
import type { Placement } from './tours';
import './onboarding.css';

export interface ShownStep {
  target: string;
  placement: Placement;
  title: string;
  description: string;
}

export default function TourView({ id, steps, find, onClose }: { id: string; steps: ShownStep[]; find: (target: string) => HTMLElement | null; onClose: () => void }) {
  const t = useTexts(onboardingTexts);
  const [current, setCurrent] = useState(0);
  const titleId = useId();
  const root = useRef<string>(`zevu-tour-${id}`);
  // The focus goes back where it was once the tour closes.
  useEffect(() => {
    const from = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => void requestAnimationFrame(() => focusBack(from));
  }, []);
  // The kit reports a finish as a close too: the tour closes once.
  const closed = useRef(false);
  const close = () => {
    if (closed.current) return;
    closed.current = true;
    onClose();
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  // The kit draws the hint as a plain box: name it a dialog and put the focus on its main button.
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const panel = document.querySelector<HTMLElement>(`.${root.current} .ant-tour-content`);
      if (!panel) return;
      panel.setAttribute('role', 'dialog');
      panel.setAttribute('aria-labelledby', titleId);
      panel.dataset.tour = id;
      panel.dataset.step = steps[current]?.target ?? '';
      panel.querySelector<HTMLElement>('.ant-tour-next-btn')?.focus({ preventScroll: true });
    });
    return () => cancelAnimationFrame(frame);
  }, [current, id, steps, titleId]);

  useEffect(() => {
    const typing = (t: EventTarget | null) => t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || (t instanceof HTMLElement && t.isContentEditable);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        closeRef.current();
      } else if (e.key === 'ArrowRight' && !typing(e.target)) {
        setCurrent((c) => Math.min(c + 1, steps.length - 1));
      } else if (e.key === 'ArrowLeft' && !typing(e.target)) {
        setCurrent((c) => Math.max(c - 1, 0));
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [steps.length]);

  const last = steps.length - 1;
  const tourSteps: TourProps['steps'] = steps.map((s, i) => ({
    target: () => find(s.target) ?? document.body,
    placement: s.placement,
    title: <span id={i === current ? titleId : undefined}>{s.title}</span>,
    description: (
      <>
        <p className="zevu-tour-description">{s.description}</p>
        <p className="zevu-tour-count">{t('tour.step', { current: i + 1, total: steps.length })}</p>
      </>
    ),
    nextButtonProps: { children: i === last ? t('tour.finish') : t('tour.next') },
    prevButtonProps: { children: t('tour.prev') },
    closable: { 'aria-label': t('tour.close') },
  }));

  return (
    <Tour
      open
      rootClassName={`zevu-tour ${root.current}`}
      steps={tourSteps}
      current={current}
      onChange={setCurrent}
      onClose={close}
      indicatorsRender={() => null}
      scrollIntoViewOptions={{ block: 'center' }}
      zIndex={1050}
    />
  );
}
