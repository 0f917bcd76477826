import { RobotOutlined } from '@ant-design/icons';
import { defineArea } from '../frame/manifest';
import { aiPaths } from './paths';
import { aiKeys } from './keys';
import { aiTexts } from './texts';

export default defineArea({
  id: 'ai',
  texts: aiTexts,
  keys: aiKeys,
  permission: null,
  menu: { to: aiPaths.settings, icon: RobotOutlined, label: 'title' },
  routes: [{ path: 'ui/ai-settings', page: () => import('./AiSettings'), title: 'title' }],
  assistant: () => import('./chat/ChatDrawer'),
});
