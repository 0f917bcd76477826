// NATS's part of the registration drawer: one URL and credentials.
import { required, UrlSection, urlRows, type FamilyRegistration, type SectionProps } from '../shared/brokerForm';

const registration: FamilyRegistration = {
  Section: ({ editing }: SectionProps) => <UrlSection editing={editing} placeholder="nats://localhost:4222" />,
  newValues: () => ({ type: 'NATS', name: '', url: '', username: '', password: '' }),
  problems: (v, editing) => required(v, editing, ['url']),
  info: urlRows,
};

export default registration;
