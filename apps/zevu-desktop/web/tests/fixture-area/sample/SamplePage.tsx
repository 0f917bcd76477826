import { useTexts } from '../../../src/i18n';
import { sampleTexts } from './texts';

export default function SamplePage() {
  const text = useTexts(sampleTexts);
  return (
    <div className="zevu-screen" data-screen="sample-list">
      <h2>{text('pages.list')}</h2>
      <p>{text('count', { count: 3 })}</p>
    </div>
  );
}
