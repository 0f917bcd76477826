// NATS subjects: dot-separated tokens; in a stream's subjects "*" stands for
// one token and ">" (last) for one or more. A message goes to one concrete
// subject, one that no wildcard stands in and that a subject of the stream
// takes.

const tokens = (s: string) => s.split('.');

/** A subject a message can be sent to: no blank, no empty token and no wildcard token. */
export function isConcreteSubject(subject: string): boolean {
  return subject !== '' && !/\s/.test(subject) && tokens(subject).every((t) => t !== '' && t !== '*' && t !== '>');
}

/** Whether a stream's subject (a pattern, maybe with "*" and ">") takes a concrete subject. */
export function subjectMatches(pattern: string, subject: string): boolean {
  const p = tokens(pattern);
  const s = tokens(subject);
  for (let i = 0; i < p.length; i++) {
    if (p[i] === '>') return i === p.length - 1 && s.length > i;
    if (i >= s.length || (p[i] !== '*' && p[i] !== s[i])) return false;
  }
  return s.length === p.length;
}
