// Cache keys of the reads that live events make stale. Screens use the same
// keys for their reads, so that marking a key stale re-reads their data.
export const keys = {
  unreadNotifications: ['getUnreadNotifications'],
  notifications: ['getNotifications'],
  scenarios: ['getScenarios'],
  groupScenarios: ['getGroupScenarios'],
  scenarioMonitoring: ['getScenarioMonitoring'],
  scenario: (id: number) => ['getScenario', id],
  brokers: ['getBrokers'],
  brokersOrder: ['getBrokersOrder'],
  kafkaClusters: ['getKafkaClusters'],
  theme: ['settings', 'theme'],
  lang: ['settings', 'lang'],
  searchSettings: ['settings', 'search'],
  lockStatus: ['settings', 'lock'],
  tableSettings: ['settings', 'table'],
  applicationInfo: ['getApplicationInfo'],
  profile: ['getProfile'],
} as const;
