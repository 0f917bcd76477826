// Tarantool's part of the registration drawer: one URL and credentials, both required.
import { required, UrlSection, urlRows, type FamilyRegistration, type SectionProps } from '../shared/brokerForm';

const registration: FamilyRegistration = {
  Section: ({ editing }: SectionProps) => <UrlSection editing={editing} placeholder="localhost:3301" credentialsRequired />,
  newValues: () => ({ type: 'TARANTOOL', name: '', url: '', username: '', password: '' }),
  problems: (v, editing) => required(v, editing, ['url', 'username'], ['password']),
  info: urlRows,
};

export default registration;
