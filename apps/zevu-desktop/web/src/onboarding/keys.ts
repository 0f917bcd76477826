// Query keys of the guide's reads.
export const onboardingKeys = {
  all: () => ['onboarding'] as const,
  state: () => ['onboarding', 'state'] as const,
  releaseNotesFrom: () => ['onboarding', 'releaseNotesFrom'] as const,
};
