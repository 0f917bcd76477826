import { useEffect, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';

/**
 * A text input bound to one query parameter of the address: the input
 * follows the typing at once, the address 400 ms after the last keystroke
 * (with the page back to 1); an emptied input removes the parameter.
 */
export function useDebouncedParam(name: string, delay = 400): [string, (v: string) => void] {
  const [params, setParams] = useSearchParams();
  const fromAddress = params.get(name) ?? '';
  const [text, setText] = useState(fromAddress);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(params);
  latest.current = params;

  // The address changed by other means (back, a link): the input follows.
  useEffect(() => setText(fromAddress), [fromAddress]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const change = (v: string) => {
    setText(v);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      const next = new URLSearchParams(latest.current);
      if (v) next.set(name, v);
      else next.delete(name);
      if (next.has('page')) next.set('page', '1');
      setParams(next);
    }, delay);
  };
  return [text, change];
}
