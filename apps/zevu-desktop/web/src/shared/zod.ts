// The schema library as the forms use it: without its code-generating fast
// path, which the page's policy (no 'unsafe-eval') refuses and would report.
import { z } from 'zod';

z.config({ jitless: true });

export { z };
