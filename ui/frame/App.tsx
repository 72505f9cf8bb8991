// The application's root. The frame and its sections are built on top of this.
export function App() {
  return <main class="app" />;
}
