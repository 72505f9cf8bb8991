// The Profile page: the shareable passport (who the user is, never their balance) with its
// picture, the member-since card, and the achievements with the card of a new one.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { drawPelloryMark, PELLORY_WEB_ADDRESS } from '../../bitcoin/mark';
import { downloadBlob } from '../../data/download';
import { usePage } from '../../context/page';
import { SECTION_VIEWS } from '../../context/registries';
import { Button } from '../../kit/Button';
import { Card } from '../../kit/Card';
import { defaultAchievementStorage, markAchievementsSeen, type AchievementStorage } from '../notifications/achievements';
import { copyText } from '../clipboard';
import {
  ACHIEVEMENT_FILE_NAME,
  ACHIEVEMENT_SIZE,
  achievementFooter,
  achievementLayout,
  memberSinceText,
  PASSPORT_FILE_NAME,
  PASSPORT_SIZE,
  passportLayout,
  readPassportTheme,
  renderPicture,
  SHARE_TEXT,
  themeStorage,
  unlockedText,
  wholeCoinerPercent,
  writePassportTheme,
  type PassportTheme,
} from './passport';
import './profile.css';

export const SHARE_COPIED_MS = 1400;

// The product mark, drawn as on the pictures.
export function MarkCanvas({ size }: { size: number }): JSX.Element {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current;
    let ctx: CanvasRenderingContext2D | null = null;
    try {
      ctx = element?.getContext('2d') ?? null;
    } catch {
      ctx = null;
    }
    if (!element || !ctx) return;
    const scale = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    drawPelloryMark(ctx, size / 2, size / 2, size);
  }, [size]);
  const scale = typeof window !== 'undefined' && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  return (
    <canvas
      ref={canvas}
      class="mark-canvas"
      width={Math.round(size * scale)}
      height={Math.round(size * scale)}
      style={{ width: `${size}px`, height: `${size}px` }}
      aria-hidden="true"
    />
  );
}

function SunMoon({ dark }: { dark: boolean }): JSX.Element {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" aria-hidden="true">
      {dark ? (
        <path d="M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z" />
      ) : (
        <path d="M12 16a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4" />
      )}
    </svg>
  );
}

export interface ProfilePageProps {
  // Where the passport's theme and the achievements are remembered (local storage by default).
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
  achievementStorage?: AchievementStorage;
}

export function ProfilePage({ storage = themeStorage(), achievementStorage = defaultAchievementStorage() }: ProfilePageProps): JSX.Element {
  const page = usePage();
  const summary = page.data;
  const achievements = summary.achievements;
  const [theme, setTheme] = useState<PassportTheme>(() => readPassportTheme(storage));
  const [dismissed, setDismissed] = useState(false);
  const [copied, setCopied] = useState(false);
  const loading = summary.loading;
  const memberSince = memberSinceText(summary.memberSince);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), SHARE_COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const toggleTheme = () => {
    const next = theme === 'dark' ? 'light' : 'dark';
    setTheme(next);
    writePassportTheme(storage, next);
  };

  const downloadPassport = async () => {
    try {
      const blob = await renderPicture(
        (measure) =>
          passportLayout(
            { theme, name: page.userName, initial: page.userInitial, memberSince, unlockedCount: achievements.count },
            measure,
          ),
        PASSPORT_SIZE,
      );
      if (!blob) throw new Error('no canvas to draw the passport on');
      downloadBlob(PASSPORT_FILE_NAME, blob);
    } catch (error) {
      console.error('[passport-export]', error instanceof Error ? error.message : error);
    }
  };

  const share = async () => {
    if (typeof navigator.share === 'function') {
      try {
        await navigator.share({ text: SHARE_TEXT });
      } catch {
        // Cancelled or refused: nothing more.
      }
      return;
    }
    if (await copyText(SHARE_TEXT)) setCopied(true);
  };

  const fresh = dismissed ? undefined : achievements.newlyUnlocked[0];
  const shareAchievement = async () => {
    if (!fresh) return;
    const blob = await renderPicture((measure) => achievementLayout({ achievement: fresh, name: page.userName }, measure), ACHIEVEMENT_SIZE).catch(
      () => null,
    );
    if (blob) downloadBlob(ACHIEVEMENT_FILE_NAME, blob);
  };
  const dismiss = () => {
    markAchievementsSeen(achievementStorage);
    setDismissed(true);
    summary.refetch();
  };

  return (
    <div class="profile-page">
      <div class="profile-column">
        <section class={`passport passport-${theme}`} aria-label="Pellory passport">
          <button type="button" class="passport-theme" aria-label="Toggle passport theme" onClick={toggleTheme}>
            <SunMoon dark={theme === 'dark'} />
          </button>
          <div class="passport-kicker">PELLORY PASSPORT</div>
          <div class="passport-who">
            {loading ? (
              <>
                <span class="passport-avatar placeholder" />
                <span class="passport-names">
                  <span class="placeholder passport-name-placeholder" />
                  <span class="placeholder passport-role-placeholder" />
                </span>
              </>
            ) : (
              <>
                <span class="passport-avatar">{page.userInitial}</span>
                <span class="passport-names">
                  <span class="passport-name">{page.userName}</span>
                  <span class="passport-role">Bitcoin holder</span>
                </span>
              </>
            )}
          </div>
          <div class="passport-fields">
            <div>
              <div class="passport-label">MEMBER SINCE</div>
              <div class="passport-value">{memberSince}</div>
            </div>
            <div>
              <div class="passport-label">ACHIEVEMENTS</div>
              <div class="passport-value">{achievements.count} unlocked</div>
            </div>
          </div>
          <div class="passport-foot">
            <MarkCanvas size={26} />
            <span class="passport-address">{PELLORY_WEB_ADDRESS}</span>
            <span class="passport-tagline">
              Your Financial Life, in <span class="passport-bitcoin">Bitcoin</span>
            </span>
          </div>
        </section>
        <div class="profile-actions">
          <Button variant="primary" pill onClick={downloadPassport}>
            Download PNG
          </Button>
          <Button pill onClick={share}>
            {copied ? 'Copied ✓' : 'Share with Friends'}
          </Button>
        </div>
        <p class="profile-note">Safe to share — your passport shows who you are, never your balance.</p>
        <Card label="ACCOUNT">
          <div class="profile-row">
            <span>Member since</span>
            <span class="profile-row-value">{memberSince}</span>
          </div>
        </Card>
        <Button pill class="profile-settings" onClick={() => page.go('settings')}>
          Settings
        </Button>
      </div>

      <div class="profile-column">
        {fresh && (
          <section class="achievement-new" aria-label="Achievement unlocked">
            <div class="achievement-new-kicker">Achievement unlocked</div>
            <div class="achievement-new-body">
              <span class="achievement-new-icon" aria-hidden="true">
                {fresh.icon}
              </span>
              <span class="achievement-new-text">
                <span class="achievement-new-title">{fresh.title}</span>
                <span class="achievement-new-desc">{fresh.description}</span>
              </span>
            </div>
            <div class="achievement-new-foot">{achievementFooter(page.userName)}</div>
            <div class="achievement-new-actions">
              <Button variant="primary" size="sm" pill onClick={shareAchievement}>
                Share
              </Button>
              <Button size="sm" pill onClick={dismiss}>
                Dismiss
              </Button>
            </div>
          </section>
        )}
        <Card label="ACHIEVEMENTS">
          {achievements.defs.length === 0 ? (
            <p class="profile-quiet">Loading your achievements…</p>
          ) : (
            <ul class="achievement-tiles">
              {achievements.defs.map((def) => {
                const unlocked = achievements.unlocked[def.key];
                const progress = !unlocked && def.key === 'whole_coiner' ? wholeCoinerPercent(summary.holdingsBtc) : null;
                return (
                  <li key={def.key} class={`achievement-tile${unlocked ? ' unlocked' : ''}`} data-key={def.key}>
                    <span class="achievement-icon" aria-hidden="true">
                      {unlocked ? def.icon : '🔒'}
                    </span>
                    <span class="achievement-text">
                      <span class="achievement-title">{def.title}</span>
                      <span class="achievement-sub">{unlocked ? unlockedText(unlocked.unlocked_at) : def.description}</span>
                      {progress !== null && (
                        <span class="achievement-progress">
                          <span class="achievement-bar">
                            <span class="achievement-bar-fill" style={{ width: `${progress}%` }} />
                          </span>
                          <span class="achievement-pct">{progress}%</span>
                        </span>
                      )}
                    </span>
                  </li>
                );
              })}
            </ul>
          )}
        </Card>
      </div>
    </div>
  );
}

SECTION_VIEWS.profile = () => <ProfilePage />;
