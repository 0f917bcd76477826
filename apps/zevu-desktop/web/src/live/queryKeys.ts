// Cache keys of the frame's own reads (settings, profile, the bell, the
// broker list and order, which the header search, the sidebar and the live
// channel share, and the template headers of the header search). Each page
// area has its own key factory (its keys.ts).
export const keys = {
  unreadNotifications: ['getUnreadNotifications'],
  brokers: ['getBrokers'],
  brokersOrder: ['getBrokersOrder'],
  theme: ['settings', 'theme'],
  lang: ['settings', 'lang'],
  searchSettings: ['settings', 'search'],
  lockStatus: ['settings', 'lock'],
  tableSettings: ['settings', 'table'],
  applicationInfo: ['getApplicationInfo'],
  profile: ['getProfile'],
  templateHeaders: ['getAllTemplateHeaders'],
} as const;
