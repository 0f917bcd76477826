// The not-found page: the cat animation (once read; playing in a loop at
// half speed) and the link back to the desktop. Without the animation the
// link stands alone.
import { useEffect, useRef } from 'react';
import { Link } from 'react-router';
import { useTexts } from '../i18n';
import { usePublicAsset } from '../shared/publicAsset';
import { helpTexts } from './texts';
import './help.css';

export const CAT_ASSET = '/assets/Cat404WithLabel.json';

function Cat({ data }: { data: unknown }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let stop = () => {};
    let gone = false;
    // The light player draws SVG and runs no expressions (no eval).
    void import('lottie-web/build/player/lottie_light').then(({ default: lottie }) => {
      if (gone || !box.current) return;
      const anim = lottie.loadAnimation({ container: box.current, renderer: 'svg', loop: true, autoplay: true, animationData: data });
      anim.setSpeed(0.5);
      stop = () => anim.destroy();
    });
    return () => {
      gone = true;
      stop();
    };
  }, [data]);
  return <div ref={box} className="zevu-not-found-cat" role="img" aria-label="404" />;
}

export default function NotFound() {
  const t = useTexts(helpTexts);
  const cat = usePublicAsset(CAT_ASSET);
  return (
    <div className="zevu-screen zevu-not-found zevu-status-404" data-screen="not-found">
      <h1 className="zevu-sr-only">{t('notFound.title')}</h1>
      {cat.data !== undefined && <Cat data={cat.data} />}
      <Link to="/" className="zevu-not-found-back">{t('notFound.back')}</Link>
    </div>
  );
}
