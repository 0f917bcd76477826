import { useEffect, useRef } from 'react';

interface Flake {
  x: number;
  y: number;
  r: number;
  v: number;
}

export const FLAKES = 150;

export function makeFlakes(width: number, height: number, n = FLAKES, rnd = Math.random): Flake[] {
  return Array.from({ length: n }, () => ({ x: rnd() * width, y: rnd() * height, r: 0.2 + rnd() * 1.2, v: 0.1 + rnd() * 0.3 }));
}

/** Snow over the page while the New-Year decoration is on. */
export function Snow({ dark }: { dark: boolean }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    let flakes: Flake[] = [];
    const resize = () => {
      canvas.width = window.innerWidth;
      canvas.height = window.innerHeight;
      flakes = makeFlakes(canvas.width, canvas.height);
    };
    resize();
    window.addEventListener('resize', resize);
    let frame = 0;
    const draw = () => {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.fillStyle = dark ? '#ffffff' : '#8bb3fd';
      for (const f of flakes) {
        f.y += f.v;
        if (f.y > canvas.height) {
          f.y = -2;
          f.x = Math.random() * canvas.width;
        }
        ctx.beginPath();
        ctx.arc(f.x, f.y, f.r, 0, Math.PI * 2);
        ctx.fill();
      }
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', resize);
    };
  }, [dark]);
  return <canvas ref={ref} className="zevu-snow" aria-hidden="true" />;
}
