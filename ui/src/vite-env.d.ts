/// <reference types="vite/client" />

/** Build settings, filled in by Vite from the environment at build time (see vite.config.ts). */
declare const __HALVORA_WEBSITE_URL__: string;
declare const __HALVORA_CONTACT_URL__: string;
declare const __HALVORA_COMPANY_NAME__: string;
