// Mounts one component in the test document, with reactive props the test can change.
import { createApp, h, reactive } from 'vue'
import i18n from '../locales/index.js'

export function mount(component, { props = {}, slots, plugins = [] } = {}) {
  const liveProps = reactive({ ...props })
  const host = document.createElement('div')
  document.body.appendChild(host)
  let instance = null
  const app = createApp({
    render: () => h(component, { ...liveProps, ref: (r) => { instance = r } }, slots),
  })
  app.use(i18n)
  for (const plugin of plugins) app.use(plugin)
  app.mount(host)
  return {
    app,
    host,
    props: liveProps,
    get exposed() { return instance },
    unmount() {
      app.unmount()
      host.remove()
    },
  }
}
