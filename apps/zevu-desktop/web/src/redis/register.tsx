// Redis's part of the registration drawer: one URL and credentials.
import { required, UrlSection, urlRows, type FamilyRegistration, type SectionProps } from '../shared/brokerForm';

const registration: FamilyRegistration = {
  Section: ({ editing }: SectionProps) => <UrlSection editing={editing} placeholder="redis://localhost:6379" />,
  newValues: () => ({ type: 'REDIS', name: '', url: '', username: '', password: '' }),
  problems: (v, editing) => required(v, editing, ['url']),
  info: urlRows,
};

export default registration;
