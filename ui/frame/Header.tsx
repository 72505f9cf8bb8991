import { fmtFiat } from '../market/format';
import type { LivePrice } from '../market/hooks';
import type { PageContext } from '../context/page';
import { Icon } from '../kit/icons';
import { usePopover } from '../kit/popover';

export function Header(props: {
  page: PageContext;
  title: string;
  subtitle: string;
  scrolled: boolean;
  unread: number;
  price: LivePrice;
}) {
  const { page, title, subtitle, scrolled, unread, price } = props;
  return (
    <header class={`header${scrolled ? ' scrolled' : ''}`}>
      <div class="header-titles">
        <h1 class="header-title">{title}</h1>
        <p class="header-subtitle">{subtitle}</p>
      </div>
      <div class="header-actions">
        <span class="price-pill">
          1 BTC = {price.ready ? <span class="pill-price">{fmtFiat(price.usd)}</span> : <span class="placeholder pill-placeholder" />}
        </span>
        {/* The unread badge sits on the bell, outside the button: the button's name is its label,
            and the count is its description. */}
        <span class="bell">
          <button
            type="button"
            class="round-button"
            aria-label="Notifications"
            aria-describedby={unread > 0 ? 'header-unread' : undefined}
            onClick={page.openNotifs}
          >
            <Icon name="bell" />
          </button>
          {unread > 0 && (
            <span class="badge" aria-hidden="true">
              {unread}
            </span>
          )}
          {unread > 0 && <span id="header-unread" class="sr-only">{`${unread} unread`}</span>}
        </span>
        <AccountMenu page={page} />
      </div>
    </header>
  );
}

function AccountMenu({ page }: { page: PageContext }) {
  const { open, setOpen, root } = usePopover();

  const choose = (section: 'profile' | 'settings') => {
    setOpen(false);
    page.go(section);
  };

  return (
    <div class="account" ref={root}>
      <button type="button" class="avatar avatar-button" aria-label="Account" aria-expanded={open} onClick={() => setOpen(!open)}>
        {page.userInitial}
      </button>
      {open && (
        <div class="account-menu" role="menu">
          <div class="account-who">
            <span class="avatar">{page.userInitial}</span>
            <span class="user-name">{page.userName}</span>
          </div>
          <button type="button" role="menuitem" class="menu-link" onClick={() => choose('profile')}>
            Manage account
          </button>
          <button type="button" role="menuitem" class="menu-item" onClick={() => choose('settings')}>
            <Icon name="settings" size={18} />
            Settings
          </button>
        </div>
      )}
    </div>
  );
}
