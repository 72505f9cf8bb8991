// The theme's colours as values, for drawing where CSS custom properties do not reach (the
// canvas pictures, colours stored in tables). They are the tokens of theme.css.

export const THEME_COLORS = {
  paper: '#FAF8F5',
  paperSink: '#F2EFEA',
  card: '#FFFFFF',
  ink: '#1A1714',
  ink2: '#57534C',
  ink3: '#9C968C',
  btc: '#F7931A',
  btcInk: '#B96C08',
  btcWash: '#FEF3E4',
  pos: '#1F8A5B',
  posWash: '#E8F3EC',
  neg: '#C2453A',
  negWash: '#FBE9E6',
} as const;
