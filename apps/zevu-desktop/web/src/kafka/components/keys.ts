// Query keys of the component pages' reads, below the cluster's Kafka keys.
import { kafkaKeys } from '../keys';

export const componentKeys = {
  sr: (broker: string) => [...kafkaKeys.all(broker), 'sr'] as const,
  subjects: (broker: string, query?: object) => [...componentKeys.sr(broker), 'subjects', ...(query ? [query] : [])] as const,
  subject: (broker: string, subject: string) => [...componentKeys.sr(broker), 'subject', subject] as const,
  subjectPart: (broker: string, subject: string, part: string, query?: object) => [...componentKeys.subject(broker, subject), part, ...(query ? [query] : [])] as const,
};
