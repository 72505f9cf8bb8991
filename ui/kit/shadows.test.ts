// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';

import { installImageShadows, shadowLayers, shadowLayout } from './shadows';

describe('the shadow pictures', () => {
  it.each([
    ['0 1px 2px #1a17140a, 0 8px 24px #1a17140d', [{ x: 0, y: 1, blur: 2, color: '#1a17140a' }, { x: 0, y: 8, blur: 24, color: '#1a17140d' }]],
    ['-2px 0 6.5px #000', [{ x: -2, y: 0, blur: 6.5, color: '#000' }]],
    ['0 1px 2px 3px #000', null],
    ['inset 0 0 2px #000', null],
    ['0 1px 2px var(--ink)', null],
    ['0 1px 2px rgba(0, 0, 0, 0.1)', null],
    ['', null],
  ])('read the layers of %j', (value, layers) => {
    expect(shadowLayers(value)).toEqual(layers);
  });

  it('reach as far as the farthest shadow, and stretch only past the corners and their blur', () => {
    const card = shadowLayers('0 1px 2px #1a17140a, 0 8px 24px #1a17140d')!;
    // 8 down and 24 of blur below; 24 of corner and 24 of blur along each edge.
    expect(shadowLayout(card, 24)).toEqual({ outset: 32, inset: 48, size: 162 });
    expect(shadowLayout(shadowLayers('0 18px 48px #000')!, 24)).toEqual({ outset: 66, inset: 72, size: 278 });
  });

  it('leave the box shadows in place where the page cannot draw', () => {
    // (This page has no 2D canvas.)
    document.documentElement.style.setProperty('--shadow-card', '0 1px 2px #1a17140a');
    document.documentElement.style.setProperty('--shadow-pop', '0 2px 6px #1a17140f');
    document.documentElement.style.setProperty('--r-card', '24px');
    expect(installImageShadows()).toBe(false);
    expect(document.documentElement.classList.contains('image-shadows')).toBe(false);
    expect(document.documentElement.style.getPropertyValue('--card-shadow-image')).toBe('');
  });
});
