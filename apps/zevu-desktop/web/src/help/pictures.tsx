// The help and refusal pages' illustrations, drawn inline (no request).
export function FaqBanner() {
  return (
    <svg className="zevu-faq-banner" viewBox="0 0 480 220" role="presentation" aria-hidden="true">
      <rect x="0" y="0" width="480" height="220" rx="16" fill="#26313d" />
      <circle cx="400" cy="40" r="90" fill="#f37022" opacity="0.85" />
      <rect x="40" y="50" width="220" height="120" rx="12" fill="#3a4654" />
      <rect x="60" y="74" width="150" height="12" rx="6" fill="#8c98a6" />
      <rect x="60" y="100" width="180" height="10" rx="5" fill="#5d6a79" />
      <rect x="60" y="120" width="120" height="10" rx="5" fill="#5d6a79" />
      <circle cx="330" cy="140" r="44" fill="#ffffff" />
      <text x="330" y="160" textAnchor="middle" fontSize="56" fontWeight="700" fill="#26313d">?</text>
    </svg>
  );
}
