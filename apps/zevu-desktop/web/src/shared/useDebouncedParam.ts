import { useEffect, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { useAddressNow } from './addressNow';

/**
 * A text input bound to one query parameter of the address: the input
 * follows the typing at once, the address 400 ms after the last keystroke
 * (with the page back to 1), made from the address as the router has it
 * then; an emptied input removes the parameter.
 */
export function useDebouncedParam(name: string, delay = 400): [string, (v: string) => void] {
  const [params, setParams] = useSearchParams();
  const now = useAddressNow(params);
  const fromAddress = params.get(name) ?? '';
  const [text, setText] = useState(fromAddress);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The address changed by other means (back, a link): the input follows.
  useEffect(() => setText(fromAddress), [fromAddress]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const change = (v: string) => {
    setText(v);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      const next = now();
      if (v) next.set(name, v);
      else next.delete(name);
      if (next.has('page')) next.set('page', '1');
      setParams(next);
    }, delay);
  };
  return [text, change];
}
