// An answer's text as Markdown. Answers are the model's output, so nothing
// in them may act on the page: raw HTML is dropped (no HTML plugin), only
// safe link addresses stay and open without a referrer, and pictures are
// never fetched (a remote one would tell its server that the answer was read;
// one of our own origin could be any request): each shows as its description.
import Markdown, { defaultUrlTransform, type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';

const components: Components = {
  a: ({ href, children }) =>
    href ? (
      <a href={href} target="_blank" rel="noreferrer noopener">
        {children}
      </a>
    ) : (
      <span>{children}</span>
    ),
  img: ({ alt }) => (alt ? <span className="zevu-ai-md-picture">[{alt}]</span> : null),
};

/** Only http, https and mailto links; anything else becomes no link. */
export function safeUrl(url: string, key: string): string {
  if (key !== 'href') return '';
  const safe = defaultUrlTransform(url);
  return /^(https?:|mailto:)/i.test(safe) ? safe : '';
}

export function AnswerText({ text }: { text: string }) {
  return (
    <div className="zevu-ai-md">
      <Markdown remarkPlugins={[remarkGfm]} skipHtml components={components} urlTransform={safeUrl}>
        {text}
      </Markdown>
    </div>
  );
}
