export type Role = 'admin' | 'superuser' | 'user' | 'viewer';
export const ROLES: Role[] = ['admin', 'superuser', 'user', 'viewer'];

const GROUPS = [
  [['admin', 'superuser', 'user'], [
    'canViewGlobalParams', 'canViewScenarioMonitoring', 'canExportRestCollection', 'canShareRestCollection', 'canImportRestCollection',
    'canViewScenariosList', 'canEditTarantoolQueue', 'canEditTarantoolQueueTask', 'canViewDashboardTemplates', 'canViewTopicOverview',
    'canViewTopicTemplates', 'canAddMessageToTemplate', 'canShareMessage', 'canProduceMessage', 'canViewTopicSettings',
    'canStartAnalyzeTopic', 'canRestartAnalyzeTopic', 'canCreateTemplate', 'canViewTemplate', 'canUpdateTemplate', 'canDeleteTemplate',
    'canShareTemplate', 'canCopyTemplate', 'canProduceMessageByTemplate', 'canViewArtemisBrokerAddresses', 'canViewArtemisBroker',
    'canViewRabbitMQBrokerQueues', 'canViewRabbitMQBrokerConsumers', 'canViewRabbitMQBrokerExchanges', 'canViewRabbitMQBroker',
    'canCloseRabbitMQConsumer', 'canViewRedisBroker', 'canViewRedisBrokerStreams', 'canViewDashboardScenarios',
    'canViewRedisBrokerConsumers', 'canReadRedisBrokerMessage', 'canViewTopicSchemas', 'canDeleteRedisBrokerConsumer',
    'canViewRedisBrokerKeys', 'canDeleteRedisBrokerKey', 'canViewNatsBroker', 'canViewNatsBrokerStreams', 'canViewNatsBrokerConsumers',
    'canDeleteNatsBrokerConsumer', 'canViewEtcdBroker', 'canViewEtcdKeys', 'canViewEtcdRoles', 'canViewEtcdUsers', 'canViewEtcdObservers',
    'canUpdateRestCollection', 'canDeleteRestCollection', 'canAddRestFolder', 'canDuplicateRestFolder', 'canDuplicateRestRequest',
    'canUpdateRestFolder', 'canDeleteRestFolder', 'canAddRestRequest', 'canUpdateRestRequest', 'canDeleteRestRequest',
    'canViewKsqlDbKafkaBroker', 'canEditKsqlDbKafkaBroker', 'canViewSchemaRegistryKafkaBroker', 'canViewKafkaConnectKafkaBroker',
    'canEditTarantoolTuple', 'canSaveResponse', 'canDeleteResponse', 'canRenameResponse', 'canLaunchResponse', 'canCloneResponse',
  ]],
  [['admin', 'superuser', 'user', 'viewer'], [
    'canViewTarantoolQueues', 'canViewBrokers', 'canViewTopicsClusters', 'canViewDashboard', 'canViewClusters', 'canUpdateTheme',
    'canViewBrokersClusters', 'canViewBrokersMetrics', 'canViewTopics', 'canViewTopicMessages', 'canSaveMessageAsFile',
    'canCopyToClipBoard', 'canViewTopicConsumers', 'canViewTopicStatistic', 'canViewConsumersClusters', 'canViewRest',
    'canViewTarantoolBroker',
  ]],
  [['admin'], [
    'canViewUsersActionsHistory', 'canViewBrokerDirectoryLog', 'canViewBrokerConfig', 'canUpdateBrokerConfig', 'canViewBrokerMetrics',
    'canViewBrokersList', 'canUpdateBrokersList', 'canCloseArtemisConsumer', 'canConnectKsqlDbKafkaBroker',
    'canConnectSchemaRegistryKafkaBroker', 'canConnectKafkaConnectKafkaBroker', 'canViewManagementGroups', 'canUpdateManagementGroups',
    'canCreateManagementGroups', 'canDeleteManagementGroups',
  ]],
  [['admin', 'superuser'], [
    'canCreateTopic', 'canEditTopicSettings', 'canDeleteTopic', 'canRecreateTopic', 'canCleaningUpTopicMessages',
    'canEditSchemaRegistryKafkaBroker', 'canEditKafkaConnectKafkaBroker', 'canEditTarantoolSpace',
  ]],
] as const satisfies readonly (readonly [readonly Role[], readonly string[]])[];

/** The named permissions; a name not among them does not compile. */
export type Permission = (typeof GROUPS)[number][1][number];

/** Each permission and the roles that grant it. */
export const PERMISSIONS: Readonly<Record<string, readonly Role[]>> = Object.fromEntries(
  GROUPS.flatMap(([roles, perms]) => perms.map((p) => [p, roles] as const)),
);

/** Whether a user with these roles holds a permission (any of its roles); unknown permissions never pass. */
export function holds(permission: string, userRoles: readonly string[]): boolean {
  const roles = Object.prototype.hasOwnProperty.call(PERMISSIONS, permission) ? PERMISSIONS[permission] : undefined;
  return !!roles && roles.some((r) => userRoles.includes(r));
}

export function holdsAny(roles: readonly string[], userRoles: readonly string[]): boolean {
  return roles.some((r) => userRoles.includes(r));
}
