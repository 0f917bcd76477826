// The texts of the frame's live channel: the toasts of scenario and broker
// status events.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  toast: {
    notification: 'Уведомление',
    open: 'Открыть',
  },
  notifications: {
    subtype: {
      SCENARIO_STARTED: { title: 'Сценарий запущен', message: 'Сценарий {{scenarioName}} был запущен' },
      SCENARIO_DONE: { title: 'Сценарий успешно завершен', message: 'Сценарий {{scenarioName}} был успешно завершен' },
      SCENARIO_CANCELED: { title: 'Сценарий отменён', message: 'Сценарий {{scenarioName}} был отменен' },
      SCENARIO_FAILED: { title: 'Сценарий завершился с ошибкой', message: 'Сценарий {{scenarioName}} завершился c ошибкой. Ошибка: {{errors}}.' },
      BROKER_STATUS_CHANGED: { title: 'Статус брокера изменился', message: 'Статус брокера {{brokerName}}({{brokerType}}) был изменён на {{status}}' },
      BROKER_AUTO_DISABLED: { title: 'Брокер автоматически отключён', message: 'Брокер {{brokerName}}({{brokerType}}) был автоматически отключен' },
    },
  },
};

const en: Translation<typeof ru> = {
  toast: {
    notification: 'Notification',
    open: 'Open',
  },
  notifications: {
    subtype: {
      SCENARIO_STARTED: { title: 'Scenario has been started', message: 'Scenario {{scenarioName}} has been started' },
      SCENARIO_DONE: { title: 'Scenario has been successfully finished', message: 'Scenario {{scenarioName}} has been successfully finished' },
      SCENARIO_CANCELED: { title: 'Scenario has been canceled', message: 'Scenario {{scenarioName}} has been canceled' },
      SCENARIO_FAILED: { title: 'Scenario failed', message: 'Scenario {{scenarioName}} failed. Error: {{errors}}.' },
      BROKER_STATUS_CHANGED: {
        title: 'Status of broker has been changed',
        message: 'Status of broker {{brokerName}}({{brokerType}}) has been changed to {{status}}',
      },
      BROKER_AUTO_DISABLED: {
        title: 'Broker has been automatically disabled',
        message: 'Broker {{brokerName}}({{brokerType}}) has been automatically disabled',
      },
    },
  },
};

export const liveTexts = defineTexts('live', ru, en);
