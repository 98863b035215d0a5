export const IDENTITY_TEXTS = {
  signedInAs: (name: string) => `Signed in as ${name}`,
  unknown: "Signed in (the account's name could not be read)",
} as const;

/**
 * The line a signed-in card shows about whose account it is: the name the core kept, a plain
 * statement when the provider did not say it, nothing when the core could not answer.
 */
export const identityLine = (name: string | null | undefined): string =>
  name === undefined ? '' : name === null ? IDENTITY_TEXTS.unknown : IDENTITY_TEXTS.signedInAs(name);
