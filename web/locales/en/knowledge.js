// The tutorial page.
export default {
  title: 'Knowledge base',
  subtitle: 'Official tutorials and how-to guides',
  search: 'Search tutorial title…',
  all: 'All',
  loading: 'Loading…',
  empty: 'No tutorials found',
  views: '{count} views',
  open: 'Open',
  loadFailed: 'Failed to load: {msg}',
  openFailed: 'Could not open tutorial: {msg}',
  noLink: 'This tutorial has no external link yet',
  prev: 'Prev',
  next: 'Next',
  page: 'Page {current} / {pages}',
}
