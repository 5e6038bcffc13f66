// Every INAV setup page loads over a link that loses one reply in twenty: a lost read of a page's load
// is asked again, so no page ends in its load error.
import { until } from '../webdriver.mjs'

const LOSS = 0.05
// Route name and a control that only shows once the page's values are in.
const PAGES = [
  ['inav.calibration', '[data-test="inav-page-save"]'],
  ['inav.magnetometer', '[data-test="inav-page-save"]'],
  ['inav.ports', '[data-test="inav-page-save"]'],
  ['inav.configuration', '[data-test="inav-page-save"]'],
  ['inav.sensors', '.ils-content'],
  ['inav.status', '.ils-content, [data-test="inav-status-page"]'],
]

const pageState = (session) => session.value(() => {
  const shown = (el) => Boolean(el && el.getClientRects().length)
  return {
    route: window.__e2eStores.router.currentRoute.value.name,
    loading: shown(document.querySelector('.app-main .ils-loading')),
    error: [...document.querySelectorAll('[data-test="inav-page-error"]')].filter(shown).map((el) => el.innerText.trim()),
  }
})

export const paths = {
  'every page loads while one reply in twenty is lost': async ({ session, fc }) => {
    fc.dropReplies(LOSS)
    try {
      for (const [route, ready] of PAGES) {
        await session.clickOn(`.sidebar [data-nav="${route}"]`)
        await until(`${route} loaded over the lossy link`, async () => {
          const st = await pageState(session)
          if (st.error.length) throw new Error(`${route} shows its load error: ${st.error.join(' | ')}`)
          if (st.route !== route || st.loading) return false
          return session.value((css) => window.__e2ePage.all(css).length > 0, ready)
        }, 30000)
      }
    } finally {
      fc.dropReplies(null)
    }
  },
}
