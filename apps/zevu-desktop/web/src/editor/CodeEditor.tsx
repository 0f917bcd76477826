// The code editor as the screens use it. The engine is large, so it loads
// on the first editor shown; until then a box of the editor's height says
// so, and a failed load says that instead of leaving the box blank.
import { useTexts } from '../i18n';
import { Alert } from 'antd';
import { Component, lazy, Suspense, type ReactNode } from 'react';
import { asText, editorHeight } from './layout';
import type { CodeEditorProps } from './types';
import { editorTexts } from './texts';

const Impl = lazy(() => import('./CodeEditorImpl'));

/** Starts loading the engine ahead of the first editor (on a hover or an idle moment). */
export const preloadCodeEditor = () => void import('./CodeEditorImpl');

function Loading({ height }: { height: number | string }) {
  const te = useTexts(editorTexts);
  return (
    <div className="zevu-code-editor zevu-code-editor-loading" style={{ height }} aria-busy="true">
      {te('loading')}
    </div>
  );
}

function LoadFailed({ error }: { error: unknown }) {
  const te = useTexts(editorTexts);
  return <Alert type="error" showIcon message={te('loadFailed')} description={String((error as Error)?.message ?? error)} />;
}

class LoadBoundary extends Component<{ children: ReactNode }, { error: unknown }> {
  override state: { error: unknown } = { error: null };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  override render() {
    return this.state.error ? <LoadFailed error={this.state.error} /> : this.props.children;
  }
}

export function CodeEditor(props: CodeEditorProps) {
  const h = editorHeight(props, asText(props.value ?? props.defaultValue));
  return (
    <LoadBoundary>
      <Suspense fallback={<Loading height={h} />}>
        <Impl {...props} />
      </Suspense>
    </LoadBoundary>
  );
}
