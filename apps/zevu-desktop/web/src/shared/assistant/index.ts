export * from './layer';
export { AssistantButton, type AssistantButtonProps } from './AssistantButton';
