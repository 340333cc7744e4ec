// Stroked line icons on a 24-unit square, drawn in the current text colour.

const common = {
  width: 16,
  height: 16,
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 1.8,
  strokeLinecap: 'round' as const,
  strokeLinejoin: 'round' as const,
  'aria-hidden': true,
  focusable: false,
};

export function GearIcon() {
  return (
    <svg {...common}>
      <circle cx="12" cy="12" r="3.2" />
      <path d="M12 2.8v2.4M12 18.8v2.4M21.2 12h-2.4M5.2 12H2.8M18.5 5.5l-1.7 1.7M7.2 16.8l-1.7 1.7M18.5 18.5l-1.7-1.7M7.2 7.2 5.5 5.5" />
      <circle cx="12" cy="12" r="6.6" />
    </svg>
  );
}

export function InfoIcon() {
  return (
    <svg {...common}>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 11v5.5" />
      <path d="M12 7.6v.1" />
    </svg>
  );
}

export function PinIcon() {
  return (
    <svg {...common}>
      <path d="M9 3.5h6l-1 5.5 3.5 3v1.5h-11V12l3.5-3z" />
      <path d="M12 13.5v7" />
    </svg>
  );
}

export function BinIcon() {
  return (
    <svg {...common}>
      <path d="M4.5 6.5h15" />
      <path d="M9.5 6.5V4.2h5v2.3" />
      <path d="M6.5 6.5l.9 13.3h9.2l.9-13.3" />
      <path d="M10.2 10.5v5.8M13.8 10.5v5.8" />
    </svg>
  );
}
